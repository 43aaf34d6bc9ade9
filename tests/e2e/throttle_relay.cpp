// A slow link for the tests and benchmarks: forwards each connection made to LISTEN to TARGET,
// each way at most RATE bytes per second, each byte delivered no sooner than LATENCY
// milliseconds after it was read. It reads only as fast as it may pass bytes on, so a sender
// sees its own socket fill as it would over a link that keeps nothing in flight. With
// --buffer BYTES it reads ahead instead, as a TCP hop with its socket buffers does, keeping up to
// BYTES each way read and not yet delivered: the sender's socket then empties at once, and
// only the far end sees the link's pace. It counts the bytes delivered each
// way (to the target: "up"; back: "down") over all connections, and the client's turns: the
// times it sent after bytes had come back to it since it last sent (the first request after
// the connection's setup is one; each wait for an answer adds one). It writes them to COUNTS
// at SIGUSR1 and at its end.
//
// Usage: throttle_relay [--buffer BYTES] LISTEN TARGET RATE [LATENCY_MS [COUNTS]]
// LISTEN and TARGET are a unix socket's path (containing a '/') or a TCP port on 127.0.0.1;
// LISTEN port 0 lets the kernel choose. The address listened on is printed on one line once it
// listens. Runs until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t report_asked = 0;
volatile sig_atomic_t stop_asked = 0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "throttle_relay: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

bool IsPath(const std::string& address) {
  return address.find('/') != std::string::npos;
}

// The small receive buffer keeps what a sender has written on its own side of the link: over
// TCP the kernel acknowledges whatever fits the receiver's buffer, which would hide the link.
void ShrinkBuffers(int fd) {
  const int size = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

int Listen(const std::string& address, std::string& shown) {
  int fd;
  if (IsPath(address)) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (address.size() >= sizeof a.sun_path) {
      errno = ENAMETOOLONG;
      Fail(address);
    }
    std::memcpy(a.sun_path, address.c_str(), address.size() + 1);
    unlink(address.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind " + address);
    shown = address;
  } else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ShrinkBuffers(fd);  // inherited by the connections accepted
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(address.c_str())));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind " + address);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    shown = std::to_string(ntohs(a.sin_port));
  }
  if (listen(fd, 8) != 0) Fail("listen");
  return fd;
}

int Connect(const std::string& address) {
  int fd;
  int result;
  if (IsPath(address)) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, address.c_str(), sizeof a.sun_path - 1);
    result = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ShrinkBuffers(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(address.c_str())));
    result = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  if (result != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Chunk {
  Clock::time_point due;
  std::string bytes;
  std::size_t done = 0;
};

// One way of one connection.
struct Way {
  int from = -1, to = -1;
  Clock::time_point next_read;  // the link passes the bytes read so far until then
  std::deque<Chunk> queue;
  std::size_t queued = 0;  // bytes read and not delivered yet
  bool ended = false;      // `from` has ended: `to` is shut once the queue is empty
  bool shut = false;
  std::uint64_t* delivered = nullptr;
  // Up: a turn is counted when the client sends with `answered` set; down sets it.
  bool* answered = nullptr;
  std::uint64_t* turns = nullptr;
};

struct Pair {
  int near = -1, far = -1;
  bool answered = false;
  Way up, down;
};

struct Link {
  double rate = 0;  // bytes per second
  Clock::duration latency{};
  std::size_t chunk = 0;   // about 10 ms of the link
  std::size_t buffer = 0;  // 0: reads at the link's pace; else how much it reads ahead
};

Clock::duration Passing(std::size_t bytes, const Link& link) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / link.rate));
}

// Whether the way reads now.
bool Reads(const Way& way, const Link& link, Clock::time_point now) {
  if (way.ended) return false;
  return link.buffer == 0 ? now >= way.next_read : way.queued < link.buffer;
}

void Pump(Way& way, const Link& link, Clock::time_point now, short revents_from) {
  if (Reads(way, link, now) && (revents_from & (POLLIN | POLLHUP | POLLERR))) {
    std::string buffer(link.buffer == 0 ? link.chunk : link.buffer - way.queued, '\0');
    const ssize_t n = read(way.from, buffer.data(), buffer.size());
    if (n > 0) {
      if (way.turns != nullptr && *way.answered) {
        ++*way.turns;
        *way.answered = false;
      }
      buffer.resize(static_cast<std::size_t>(n));
      way.queued += buffer.size();
      if (link.buffer == 0) {
        way.next_read = std::max(way.next_read, now) + Passing(buffer.size(), link);
        way.queue.push_back({now + link.latency, std::move(buffer)});
      } else {
        // Carried a chunk at a time, each after the one before, at the link's pace.
        for (std::size_t at = 0; at < buffer.size(); at += link.chunk) {
          std::string piece = buffer.substr(at, link.chunk);
          way.next_read = std::max(way.next_read, now) + Passing(piece.size(), link);
          way.queue.push_back({way.next_read + link.latency, std::move(piece)});
        }
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      way.ended = true;
    }
  }
  while (!way.queue.empty() && way.queue.front().due <= now) {
    Chunk& c = way.queue.front();
    const ssize_t n =
        send(way.to, c.bytes.data() + c.done, c.bytes.size() - c.done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      way.ended = true;
      way.queue.clear();
      break;
    }
    c.done += static_cast<std::size_t>(n);
    way.queued -= static_cast<std::size_t>(n);
    *way.delivered += static_cast<std::uint64_t>(n);
    if (way.turns == nullptr && n > 0) *way.answered = true;
    if (c.done < c.bytes.size()) break;
    way.queue.pop_front();
  }
  if (way.ended && way.queue.empty() && !way.shut) {
    shutdown(way.to, SHUT_WR);
    way.shut = true;
  }
}

void Report(const char* path, std::uint64_t up, std::uint64_t down, std::uint64_t turns) {
  if (path == nullptr) return;
  const std::string temporary = std::string(path) + ".new";
  if (FILE* f = std::fopen(temporary.c_str(), "w")) {
    std::fprintf(f, "up %llu\ndown %llu\nturns %llu\n", static_cast<unsigned long long>(up),
                 static_cast<unsigned long long>(down), static_cast<unsigned long long>(turns));
    std::fclose(f);
    std::rename(temporary.c_str(), path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Link link;
  if (argc > 2 && std::string(argv[1]) == "--buffer") {
    link.buffer = static_cast<std::size_t>(std::atol(argv[2]));
    argc -= 2;
    argv += 2;
  }
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr,
                 "usage: throttle_relay [--buffer BYTES] LISTEN TARGET RATE [LATENCY_MS "
                 "[COUNTS]]\n");
    return 2;
  }
  const std::string target = argv[2];
  link.rate = std::atof(argv[3]);
  if (link.rate <= 0) {
    std::fprintf(stderr, "throttle_relay: RATE must be above 0\n");
    return 2;
  }
  link.latency = std::chrono::milliseconds(argc > 4 ? std::atoi(argv[4]) : 0);
  link.chunk = std::clamp<std::size_t>(static_cast<std::size_t>(link.rate / 100), 64, 65536);
  const char* counts = argc > 5 ? argv[5] : nullptr;

  struct sigaction action {};
  action.sa_handler = [](int) { report_asked = 1; };
  sigaction(SIGUSR1, &action, nullptr);
  action.sa_handler = [](int) { stop_asked = 1; };
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string shown;
  const int listener = Listen(argv[1], shown);
  std::printf("%s\n", shown.c_str());
  std::fflush(stdout);

  std::uint64_t up = 0, down = 0, turns = 0;
  std::list<Pair> pairs;
  while (!stop_asked) {
    if (report_asked) {
      report_asked = 0;
      Report(counts, up, down, turns);
    }
    const Clock::time_point now = Clock::now();
    // Poll what can move now; wait until the earliest time something may move later.
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    Clock::time_point wake = Clock::time_point::max();
    for (Pair& p : pairs)
      for (Way* w : {&p.up, &p.down}) {
        short in = 0, out = 0;
        if (Reads(*w, link, now))
          in = POLLIN;
        else if (!w->ended && link.buffer == 0)
          wake = std::min(wake, w->next_read);
        if (!w->queue.empty()) {
          if (w->queue.front().due <= now)
            out = POLLOUT;
          else
            wake = std::min(wake, w->queue.front().due);
        }
        fds.push_back({w->from, in, 0});
        fds.push_back({w->to, out, 0});
      }
    int timeout = -1;
    if (wake != Clock::time_point::max())
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration{}))
              .count());
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) Fail("poll");
    const Clock::time_point after = Clock::now();
    std::size_t i = 1;
    for (Pair& p : pairs) {
      Pump(p.up, link, after, fds[i].revents);
      Pump(p.down, link, after, fds[i + 2].revents);
      i += 4;
    }
    pairs.remove_if([](Pair& p) {
      if (!(p.up.shut && p.down.shut)) return false;
      close(p.near);
      close(p.far);
      return true;
    });
    if (fds[0].revents & POLLIN) {
      const int near = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (near >= 0) {
        const int far = Connect(target);
        if (far < 0) {
          close(near);
          continue;
        }
        fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
        Pair& p = pairs.emplace_back();
        p.near = near;
        p.far = far;
        p.up = {near, far, after, {}, 0, false, false, &up, &p.answered, &turns};
        p.down = {far, near, after, {}, 0, false, false, &down, &p.answered, nullptr};
      }
    }
  }
  Report(counts, up, down, turns);
  if (IsPath(argv[1])) unlink(argv[1]);
  return 0;
}
