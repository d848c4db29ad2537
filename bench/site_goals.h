#pragma once
// The wall-time goals of sites (or programmer slots) running at once against
// one: two sites at most 1.05x the wall time of one, eight at most 1.1x. Two
// sites measure 0.98x to 1.03x, so a station that starts to hold one site up
// behind the other shows.

namespace zvbench {

inline constexpr double two_site_goal = 1.05;
inline constexpr double eight_site_goal = 1.1;

}  // namespace zvbench
