/*
 * Keeps one stderr line current by rewriting it from a carriage return. The share of work units
 * finished, set against the time elapsed, gives the estimate of time left. The width drawn so far
 * is remembered between draws, so that a shorter line, or the final clearing, covers everything
 * printed before.
 */
#include "common/progress.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelk {

namespace {

constexpr double kQuietSeconds = 2.0;   // calls shorter than this print nothing
constexpr double kRedrawSeconds = 0.25;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Rounds before choosing the format, so 59.6 becomes 60 and prints as "1 min 00 s", never as "60
// s".
void format_left(char* out, std::size_t size, double left) {
    const long s = std::lround(left);
    if (s < 60) {
        std::snprintf(out, size, "%ld s", s);
    } else if (s < 3600) {
        std::snprintf(out, size, "%ld min %02ld s", s / 60, s % 60);
    } else {
        std::snprintf(out, size, "%ld h %02ld min", s / 3600, (s / 60) % 60);
    }
}

}  // namespace

Progress::Progress(bool enabled, double total_units)
    : enabled_(enabled), total_(total_units), start_(Clock::now()), last_draw_(start_) {}

Progress::~Progress() { clear(); }

void Progress::clear() {
    // REprintf neither allocates nor jumps, so it is safe here even while an R error unwinds.
    if (drawn_width_ > 0) REprintf("\r%*s\r", drawn_width_, "");
    drawn_width_ = 0;
}

void Progress::show(double pending) {
    if (!enabled_ || total_ <= 0) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = seconds(now - start_);
    if (elapsed < kQuietSeconds || seconds(now - last_draw_) < kRedrawSeconds) return;
    last_draw_ = now;
    // The cap keeps the estimate from going negative when more units are counted than were
    // announced.
    const double share = std::min(1.0, (done_ + pending) / total_);
    char left[32] = "?";
    // Assumes the pace so far holds: a quarter done after 10 s gives 10 * 0.75 / 0.25 = 30 s. With
    // nothing done the "?" stays, which avoids dividing by zero.
    if (share > 0) format_left(left, sizeof left, elapsed * (1.0 - share) / share);
    char line[96];
    const int width = std::snprintf(line, sizeof line, "Zelk: %3d%% done, about %s left",
                                    static_cast<int>(share * 100.0), left);
    // Pad over a longer previous line.
    REprintf("\r%s%*s", line, std::max(0, drawn_width_ - width), "");
    drawn_width_ = std::max(drawn_width_, width);
}

}  // namespace zelk
