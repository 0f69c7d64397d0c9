#include "testbench/core/reader_link.h"

#include "korvicard/KorviCardDriver.h"

namespace bench {

namespace {

// The codes the driver leaves when a request cannot be sent and when no reply comes in time.
constexpr int kSendFailed = 1;
constexpr int kReceiveTimeOut = 3;
constexpr int kDeviceNoSize = 32;

}  // namespace

bool IsLinkFailureCode(int code) { return code == kSendFailed || code == kReceiveTimeOut; }

bool LinkHolds(int handle) {
    char deviceNo[kDeviceNoSize] = {};
    return KorviCardGetDeviceNo(handle, deviceNo, kDeviceNoSize) != 0 ||
           !IsLinkFailureCode(KorviCardGetErrorCode(handle));
}

}  // namespace bench
