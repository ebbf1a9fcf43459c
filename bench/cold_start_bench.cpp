// Cold start: the time from launching the program to its sign-in window being mapped on the
// X display, against the same for a Qt window with one label and one text field
// (bench/cold_start/text_qt_window.cpp), which starts the font system as any window showing text
// does; all on one display and one keyring session, launched alternately; medians of each.
//   goal cold-start ratio=<program / text window> target=1.2
// It also prints, for information, the program against a bare, empty Qt window
// (bench/cold_start/bare_qt_window.cpp).
// Needs an X display (DISPLAY) and a session bus with a keyring: scripts/bench provides both.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string title;  // WM_NAME of the window that counts as shown
};

std::string windowName(Display* display, Window window) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(display, window, &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

// Milliseconds from launch until a window titled `title`, at least 500 x 400 (not a splash),
// is mapped; negative when it never shows within the time limit.
double launchAndWaitForWindow(Display* display, const Program& program) {
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drop events of earlier launches

  std::vector<char*> argv;
  for (const auto& arg : program.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(2);
  }
  double elapsed = -1;
  const auto deadline = start + std::chrono::seconds(30);
  const int fd = ConnectionNumber(display);
  while (Clock::now() < deadline && elapsed < 0) {
    while (XPending(display) && elapsed < 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      const Window window = event.xmap.window;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 500 || attributes.height < 400) continue;
      if (windowName(display, window) != program.title) continue;
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (elapsed >= 0) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{0, 2000};
    select(fd + 1, &set, nullptr, nullptr, &wait);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* displayName = std::getenv("DISPLAY");
  Display* display = displayName ? XOpenDisplay(displayName) : nullptr;
  if (!display) {
    std::fprintf(stderr, "cold_start_bench: needs an X display (run it through scripts/bench)\n");
    return 2;
  }
  const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::string bin = (here.parent_path() / "bin").string();
  const std::string config = std::filesystem::temp_directory_path() / ("brimvale-cold-start-" + std::to_string(getpid()));
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  // Nothing listens on port 9: the sign-in window needs no network.
  const Program client{"brimvale", {bin + "/brimvale", "--config-dir", config, "--market-url", "http://127.0.0.1:9"}, "brimvale"};
  const Program bare{"bare", {(here / "bare_qt_window").string()}, "bare-qt-window"};
  const Program text{"text", {(here / "text_qt_window").string()}, "text-qt-window"};

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // One launch each first: the first start after a build reads everything from disk.
  launchAndWaitForWindow(display, client);
  launchAndWaitForWindow(display, bare);
  launchAndWaitForWindow(display, text);
  std::vector<double> clientTimes, bareTimes, textTimes;
  for (int i = 0; i < runs; ++i) {
    const double c = launchAndWaitForWindow(display, client);
    const double b = launchAndWaitForWindow(display, bare);
    const double t = launchAndWaitForWindow(display, text);
    if (c < 0 || b < 0 || t < 0) {
      std::fprintf(stderr, "cold_start_bench: a window never showed (client %.0f ms, bare %.0f ms)\n", c, b);
      return 1;
    }
    clientTimes.push_back(c);
    bareTimes.push_back(b);
    textTimes.push_back(t);
  }
  std::filesystem::remove_all(config);
  XCloseDisplay(display);

  const double ratio = median(clientTimes) / median(textTimes);
  constexpr double target = 1.2;
  std::printf("info cold-start client=%.1fms text-window=%.1fms runs=%d (medians)\n", median(clientTimes), median(textTimes), runs);
  // For reading the goal: the same ratio against an empty window, which starts no fonts.
  std::printf("info cold-start bare=%.1fms client/bare=%.2f\n", median(bareTimes), median(clientTimes) / median(bareTimes));
  std::printf("goal cold-start ratio=%.2f target=%.1f %s\n", ratio, target, ratio <= target ? "PASS" : "FAIL");
  return 0;
}
