#pragma once
// Models for the tests of the robust (drift) reachability check.

namespace robusttest {

// Two clocks reset in turn: A is entered with y - x = 1 and the cycle
// A -> B -> A keeps that difference exactly, so x > 1 never holds in A. Any
// drift lets the difference creep, and the cycle can be repeated from every
// difference in [0, 2]: under drift, Bad is reached, and the check finds an
// enlarged state and explores it again.
inline constexpr const char* DRIFTING_CYCLE =
    "clock x, y; "
    "process P() { state Init, A { y <= 2 }, B { x <= 2 }, Bad; init Init; "
    "trans Init -> A { guard y == 1; assign x = 0; }, "
    "A -> B { guard y == 2; assign y = 0; }, "
    "B -> A { guard x == 2; assign x = 0; }, "
    "A -> Bad { guard x > 1; }; } "
    "system P;";

}  // namespace robusttest
