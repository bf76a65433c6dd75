// The progress line, the one drawer of every line Zelk shows: share done and time left, on
// stderr, drawn from R's thread a few times a second once the work has run for two seconds, and
// cleared when it ends (on every way out). Off unless the plan asks for it. A field call draws
// one for itself; the R face keeps one across many calls (fieldTest's draws, a scan's blocks)
// through entry/run_settings.cpp's Zelk_progressC, telling it the whole count as it goes.
// Tests set ZELK_TEST_PROGRESS_AT_ONCE=1: every update draws, with no quiet start and no pause
// between draws, so that they see the lines without waiting out the clock.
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

    // The whole count so far, for a line kept across calls. R's thread only.
    void reach(double done, double total) {
        done_ = done;
        total_ = total;
    }

    // Draws "Zelk: 12 blocks read" if it is due: work whose total is not known yet. R's thread
    // only.
    void show_count(double done, const char* one, const char* many);

    // Blanks the line and puts the cursor back at its start, if it is drawn. R's thread only.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    // Whether a line is due now (past the quiet start, not redrawn too lately); the seconds
    // since the start.
    bool due(double* elapsed);
    void draw(const char* line, int width);
    bool enabled_;
    double quiet_seconds_, redraw_seconds_;
    double total_;
    double done_ = 0.0;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    int drawn_width_ = 0;
};

}  // namespace zelk

#endif
