/*
 * Captures the program's window as a PNG and measures one page element in it. window_screenshot
 * waits for the page, finds the window on the X display and runs ImageMagick's import.
 * check_element asks the page for the element's box, converts it from CSS units to image pixels
 * and has ImageMagick average that crop. Both work on the live page, so it must not scroll or
 * change layout between the two calls.
 */
#include "support/screenshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "support/deadline.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {

namespace fs = std::filesystem;

double colour_distance(Rgb a, Rgb b) {
  // Black against white gives sqrt(3 * 255 * 255), about 441.7.
  return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

Rgb hex_colour(const std::string& hex) {
  unsigned r = 0, g = 0, b = 0;
  // The length test matters: sscanf alone would read "#12345" as 12, 34 and 5 and still report
  // three values.
  if (hex.size() != 7 || hex[0] != '#' || std::sscanf(hex.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3)
    return {};
  return {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
}

fs::path screens_dir(const std::string& suite) {
  const fs::path dir = fs::path(KAL_SCREENS_DIR) / suite;
  fs::create_directories(dir);
  return dir;
}

fs::path window_screenshot(const ShellEnvironment& environment, WebDriverSession& page,
                           const std::string& suite, const std::string& name) {
  // Transitions and entry animations ended (endless ones, spinners, aside).
  const std::string settled =
      "return document.getAnimations().every((x) => x.playState !== 'running' ||"
      " x.effect?.getTiming().iterations === Infinity)";
  // The wait is bounded; at the deadline the shot goes ahead with the page as it is.
  wait_until([&] { return page.execute(settled) == true; }, event_deadline, std::chrono::milliseconds(50));
  // The second frame callback runs only after the first frame has been produced, which gives the
  // settled state a chance to be painted.
  page.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)))");
  X11Display x11(environment.display());
  const auto window = x11.window_titled("Kalvestra");
  if (!window) throw std::runtime_error("no window titled Kalvestra");
  const fs::path file = screens_dir(suite) / (name + ".png");
  // import gets an empty environment, so the display has to be passed as an argument.
  const auto shot = run_process({"/usr/bin/import", "-display", environment.display(), "-window",
                                 std::to_string(*window), file.string()},
                                {}, event_deadline);
  if (shot.status != 0) throw std::runtime_error("import: " + shot.err);
  return file;
}

std::string ElementShot::describe() const {
  std::ostringstream out;
  // The flags print as 0 or 1.
  out << "found " << found << ", on screen " << on_screen << ", covered " << covered << ", spread " << spread
      << ", mean rgb(" << mean.r << ", " << mean.g << ", " << mean.b << ")";
  return out.str();
}

ElementShot check_element(WebDriverSession& page, const fs::path& shot, const std::string& selector) {
  ElementShot result;
  const auto box = page.execute(
      "const e = document.querySelector(arguments[0]);"
      "if (!e) return null;"
      "const r = e.getBoundingClientRect();"
      "if (r.width < 1 || r.height < 1) return null;"
      "const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
      "return {x: r.left, y: r.top, w: r.width, h: r.height, scale: window.devicePixelRatio || 1,"
      " vw: window.innerWidth, vh: window.innerHeight,"
      " covered: !hit || !(hit === e || e.contains(hit))}",
      Json::array({selector}));
  // The script returns null for a missing element and for one under one CSS pixel in either
  // direction; found stays false for both.
  if (!box.is_object()) return result;
  result.found = true;
  result.covered = box["covered"].get<bool>();
  const double scale = box["scale"].get<double>();
  const auto size = run_process({"/usr/bin/identify", "-format", "%w %h", shot.string()}, {}, event_deadline);
  long width = 0, height = 0;
  // If identify prints nothing, both sizes stay 0, the clipped rectangle below is empty and the
  // element counts as off screen.
  std::istringstream(size.out) >> width >> height;
  // The window's frame (its border) lies evenly around the page.
  const double dx = std::max(0.0, (static_cast<double>(width) - box["vw"].get<double>() * scale) / 2);
  // An image 604 pixels high over a 600-unit viewport at scale 1 shifts the page by (604 - 600) /
  // 2 = 2 pixels.
  const double dy = std::max(0.0, (static_cast<double>(height) - box["vh"].get<double>() * scale) / 2);
  // Whole pixels inside the element: its antialiased edges are not its colour.
  const long x = std::lround(std::ceil(box["x"].get<double>() * scale + dx));
  const long y = std::lround(std::ceil(box["y"].get<double>() * scale + dy));
  // The size is the rounded-down right edge minus the rounded-up left one: at scale 1 without a
  // frame, left 10.4 and width 20 give 30 - 11 = 19 pixels.
  const long w = std::lround(std::floor((box["x"].get<double>() + box["w"].get<double>()) * scale + dx)) - x;
  const long h = std::lround(std::floor((box["y"].get<double>() + box["h"].get<double>()) * scale + dy)) - y;
  // What of it the window shows: a page taller than the window is looked at where it is seen.
  const long left = std::max(0L, x), top = std::max(0L, y);
  // Clipping to the image: x = -5 with w = 20 becomes left 0 and right 15.
  const long right = std::min(width, x + w), bottom = std::min(height, y + h);
  result.on_screen = right - left >= 1 && bottom - top >= 1;
  if (!result.on_screen) return result;
  // ImageMagick geometry is WIDTHxHEIGHT+X+Y, for example 30x10+5+7.
  const std::string crop = std::to_string(right - left) + "x" + std::to_string(bottom - top) + "+" +
                           std::to_string(left) + "+" + std::to_string(top);
  // fx statistics run from 0 to 1, hence the factor 255. +repage drops the canvas offset that the
  // crop leaves behind.
  const auto stats = run_process(
      {"/usr/bin/convert", shot.string(), "-crop", crop, "+repage", "-format",
       "%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b] %[fx:255*standard_deviation]", "info:"},
      {}, event_deadline);
  std::istringstream(stats.out) >> result.mean.r >> result.mean.g >> result.mean.b >> result.spread;
  return result;
}

}  // namespace kal::test
