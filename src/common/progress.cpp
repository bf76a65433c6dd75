/*
 * Draws one status line on stderr, rewriting it in place, and blanks it at the end. Both show
 * functions ask due() whether enough time has passed, build their text in a fixed buffer and hand
 * it to draw(). draw() and clear() share the width drawn so far, so nothing of an older, longer
 * line remains.
 */
#include "common/progress.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelk {

namespace {

constexpr double kQuietSeconds = 2.0;   // calls shorter than this print nothing
constexpr double kRedrawSeconds = 0.25;

bool at_once() {
    const char* v = std::getenv("ZELK_TEST_PROGRESS_AT_ONCE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Rounds before it picks the unit, so 59.6 becomes 60 and prints as "1 min 00 s"; 3725 gives "1 h
// 02 min", its seconds dropped.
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

// A whole count with its thousands separated, "1,234,567".
void format_count(char* out, std::size_t size, double n) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", n);
    const std::size_t length = std::strlen(digits);
    std::size_t k = 0;
    // One pass may write a comma and a digit, so room for both and the final terminator must be
    // left.
    for (std::size_t i = 0; i < length && k + 2 < size; ++i) {
        // For 1234567 the commas go in at i = 1 and i = 4, where 6 and 3 digits remain.
        if (i > 0 && (length - i) % 3 == 0) out[k++] = ',';
        out[k++] = digits[i];
    }
    out[k] = '\0';
}

}  // namespace

Progress::Progress(bool enabled, double total_units)
    : enabled_(enabled),
      quiet_seconds_(at_once() ? 0.0 : kQuietSeconds),
      redraw_seconds_(at_once() ? 0.0 : kRedrawSeconds),
      total_(total_units),
      start_(Clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { clear(); }

void Progress::clear() {
    // REprintf neither allocates nor jumps, so it is safe here even while an R error unwinds.
    if (drawn_width_ > 0) REprintf("\r%*s\r", drawn_width_, "");
    // A second call, such as the destructor's, then prints nothing.
    drawn_width_ = 0;
}

bool Progress::due(double* elapsed) {
    const Clock::time_point now = Clock::now();
    *elapsed = seconds(now - start_);
    if (*elapsed < quiet_seconds_ || seconds(now - last_draw_) < redraw_seconds_) return false;
    last_draw_ = now;
    return true;
}

void Progress::draw(const char* line, int width) {
    // Pad over a longer previous line.
    REprintf("\r%s%*s", line, std::max(0, drawn_width_ - width), "");
    drawn_width_ = std::max(drawn_width_, width);
}

void Progress::show(double pending) {
    if (!enabled_ || total_ <= 0) return;
    double elapsed = 0;
    if (!due(&elapsed)) return;
    // Capped, since a count past the total would make the time left negative.
    const double share = std::min(1.0, (done_ + pending) / total_);
    char left[32] = "?";
    // With 25% done after 10 s this gives 10 * 0.75 / 0.25 = 30 s; a share of 0 keeps the "?"
    // instead of dividing by zero.
    if (share > 0) format_left(left, sizeof left, elapsed * (1.0 - share) / share);
    char line[96];
    const int width = std::snprintf(line, sizeof line, "Zelk: %3d%% done, about %s left",
                                    static_cast<int>(share * 100.0), left);
    draw(line, width);
}

void Progress::show_count(double done, const char* one, const char* many) {
    if (!enabled_) return;
    double elapsed = 0;
    if (!due(&elapsed)) return;
    char line[96];
    char count[40];
    format_count(count, sizeof count, done);
    const int width = std::snprintf(line, sizeof line, "Zelk: %s %s read", count,
                                    done == 1 ? one : many);
    draw(line, width);
}

}  // namespace zelk
