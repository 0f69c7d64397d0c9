/*
 * Tells a lost link from the reader's own failures by error code and a device-number query.
 */
#include "testbench/core/reader_link.h"

#include "korvicard/KorviCardDriver.h"

namespace bench {

namespace {

constexpr int kDeviceNoSize = 32;

}  // namespace

bool IsLinkFailureCode(int code) { return code == kSendFailedCode || code == kReceiveTimeOutCode; }

bool LinkHolds(int handle) {
    char deviceNo[kDeviceNoSize] = {};
    // Holds unless the query fails with a link code.
    return KorviCardGetDeviceNo(handle, deviceNo, kDeviceNoSize) != 0 ||
           !IsLinkFailureCode(KorviCardGetErrorCode(handle));
}

}  // namespace bench
