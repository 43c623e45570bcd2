#pragma once
// Precise waits, measured on the high-resolution performance counter.
//
// The handpiece needs its pauses: a wait never returns before the prescribed time
// has passed, and ends as soon after it as the system wakes the thread (the tick count
// moves in steps of 10..16 ms, so a wait measured on it ends anywhere in that step). A
// wait sleeps for most of the time (Sleep or a high-resolution waitable timer, whichever
// this system does well) and spins, giving the processor to other threads, for the rest.
//
// Every wait the program prescribes is also counted here, once: the sum is the pacing
// floor of a run, the least time the run can take however fast everything else is.
#include <cstdint>

// Milliseconds on the high-resolution clock since some start (wraps after 49 days,
// like the tick count; differences stay right across the wrap).
std::uint32_t dWait_now_ms();

// Microseconds on the high-resolution clock since some start.
std::uint64_t qWait_now_us();

// Waits dMilliseconds without handling messages (nothing else of this thread runs).
// Counted in the pacing floor.
void vWait_ms(std::uint32_t dMilliseconds);

// A point in time on the high-resolution clock, for waits that do other things while
// they wait (the pumped wait handles messages until its deadline).
struct WAIT_deadline {
    std::int64_t qEnd; // counter value at which the wait is over
};

// The deadline dMilliseconds from now; counted in the pacing floor.
WAIT_deadline Wait_deadline_ms(std::uint32_t dMilliseconds);

// True once the deadline has passed.
bool bWait_passed(const WAIT_deadline &Deadline);

// Milliseconds left until the deadline, rounded up (0 once it has passed).
std::uint32_t dWait_left_ms(const WAIT_deadline &Deadline);

// Waits until the deadline or until input or a message arrives for this thread,
// whichever is first. Sleeps on the timer while the deadline is far, spins (giving
// the processor away) once it is near. The caller handles the messages and calls
// again until bWait_passed.
void vWait_message_or(const WAIT_deadline &Deadline);

// A wait that another part of the program carries out by watching the clock (the
// periodic steps of a dialog): counts dMilliseconds from now in the pacing floor.
void vWait_note_ms(std::uint32_t dMilliseconds);

// The pacing floor so far in microseconds: the sum of every wait prescribed since the
// program started (or since vWait_floor_reset). Time that two waits prescribe at once
// (a wait inside the message handling of another) is counted once.
std::uint64_t qWait_floor_us();
void vWait_floor_reset();

// How the waits sleep: 2 high-resolution waitable timer, 1 ordinary waitable timer
// (older Windows; the spin takes the rest), for the benchmark and the tests.
int iWait_timer_kind();
