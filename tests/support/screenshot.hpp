#pragma once
// Screenshots of the program's window for the real-window tests, taken with
// ImageMagick's import on the private X server (the driver's own screenshot
// command can hang for a minute), kept in the build tree's
// ui-screens/<suite>/ for the developer to look at; and checks of one
// element's rectangle in a shot: on screen, not covered, not blank, its
// mean colour.
#include <filesystem>
#include <string>

#include "support/webdriver.hpp"

namespace kal::test {

class ShellEnvironment;

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..255
};
// Euclidean distance of two colours, 0..441.
double colour_distance(Rgb a, Rgb b);
// "#rrggbb" as a colour; black when unreadable.
Rgb hex_colour(const std::string& hex);

// The build tree's ui-screens/<suite>, made when missing.
std::filesystem::path screens_dir(const std::string& suite);

// The program's window ("Kalvestra") as <screens_dir(suite)>/<name>.png,
// once the page's animations have settled; the file. Throws when the window
// is not found or import fails.
std::filesystem::path window_screenshot(const ShellEnvironment& environment, WebDriverSession& page,
                                        const std::string& suite, const std::string& name);

struct ElementShot {
  bool found = false;      // the selector matched an element with a size
  bool on_screen = false;  // some of its rectangle lies in the shot (the rest is measured there)
  bool covered = false;    // the element at its centre is neither it nor inside it
  double spread = 0;       // standard deviation of its pixels, 0..255: near 0 is blank
  Rgb mean;
  std::string describe() const;
};

// The first element matching `selector`, measured in the page now and read
// from `shot` (taken of the same window, whose frame lies evenly around the page).
ElementShot check_element(WebDriverSession& page, const std::filesystem::path& shot,
                          const std::string& selector);

}  // namespace kal::test
