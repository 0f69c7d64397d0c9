#pragma once

namespace bench {

// How the bench tells a reader whose link is gone from a reader that failed on its own. A
// request that cannot be sent leaves error code 1 and one that gets no reply in time code 3,
// on every route; a reader or one of its modules may report a failure of its own with these
// codes too. So after such a failure the bench asks the reader for its device number, which
// every reader answers: when that fails with 1 or 3 as well, the link is gone.

// The codes the driver leaves when a request cannot be sent and when no reply comes in time.
inline constexpr int kSendFailedCode = 1;
inline constexpr int kReceiveTimeOutCode = 3;

// Whether a failed call's error code may tell of a link that is gone.
bool IsLinkFailureCode(int code);

// Whether the reader on handle still answers over its link.
bool LinkHolds(int handle);

}  // namespace bench
