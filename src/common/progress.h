// The progress line of a long field call: share done and time left, on stderr, drawn from R's
// thread a few times a second once the call has run for two seconds, and cleared when the call
// ends (on every way out). Off unless the plan asks for it.
#ifndef ZELK_COMMON_PROGRESS_H
#define ZELK_COMMON_PROGRESS_H

#include <chrono>

namespace zelk {

class Progress {
public:
    Progress(bool enabled, double total_units);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // More units to do than were known at the start.
    void expect(double units) { total_ += units; }

    // Units finished for good (a phase or a task). R's thread only.
    void add(double units) { done_ += units; }

    // Draws the line if it is due, counting `pending` units of the running phase as done too.
    // R's thread only.
    void show(double pending = 0.0);

    // Blanks the line and puts the cursor back at its start, if it is drawn. R's thread only.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    double total_;
    double done_ = 0.0;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    int drawn_width_ = 0;
};

}  // namespace zelk

#endif
