// A Weston of the test's own, for the backend tests: headless, or on an X display where xdotool
// can drive its pointer; and the few process helpers its tests share.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/weston_shot.h"

inline double Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs a program with the given environment changes and working directory; returns its pid.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& dir, const std::string& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) {
    const auto eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  if (!log.empty() && freopen(log.c_str(), "a", stdout) != nullptr) dup2(fileno(stdout), 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

inline int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A Weston of our own in a private runtime directory, on a socket nobody else uses.
class Weston {
 public:
  // `backend_args` are given after the backend; with an X display, Weston runs on it.
  Weston(std::vector<std::string> backend_args, const std::string& x_display = {}) {
    char dir[] = "/tmp/zegar-weston-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    socket_ = "zegar-test-" + std::to_string(getpid());
    // No fade-in of the desktop nor zoom of a new window: the output shows exactly what the
    // clients drew as soon as they drew it.
    std::ofstream(dir_ + "/weston.ini")
        << "[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n";
    std::vector<std::string> argv = {
        "weston", "--config=" + dir_ + "/weston.ini",
        x_display.empty() ? "--backend=headless-backend.so" : "--backend=x11-backend.so",
        "--use-pixman", "--socket=" + socket_, "--idle-time=0",
        // The screenshooter takes pictures for any client only in debug mode.
        "--debug"};
    argv.insert(argv.end(), backend_args.begin(), backend_args.end());
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    env.push_back(x_display.empty() ? "DISPLAY" : "DISPLAY=" + x_display);
    pid_ = Spawn(argv, env, dir_, dir_ + "/weston.log");
    // Ready when a client can connect and the shell has drawn the desktop.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    const double deadline = Seconds() + 20;
    while (Seconds() < deadline) {
      if (wl_display* d = wl_display_connect(socket_.c_str())) {
        wl_display_disconnect(d);
        ready_ = true;
        break;
      }
      usleep(20'000);
    }
    usleep(300'000);  // the desktop shell's panel and background, before the first picture
  }
  ~Weston() {
    Kill(SIGTERM);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool Ready() const { return ready_; }
  const std::string& Socket() const { return socket_; }
  const std::string& Dir() const { return dir_; }
  std::string Log() const {
    std::ifstream in(dir_ + "/weston.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void Kill(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }

  // The whole output as the compositor shows it.
  Bitmap32 Screenshot() const { return WestonScreenshot(dir_); }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};
