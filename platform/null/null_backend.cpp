#include "platform/null/null_backend.h"

#include <cstdio>

#include "platform/errors.h"

namespace {
NullBackend* current = nullptr;
}

int NullBackend::StartTimer(int interval_ms, std::function<void()> tick) {
  if (refuse_timers) throw OutOfResources("No timers available");
  timers[next_id_] = {interval_ms, std::move(tick)};
  log.push_back("timer");
  return next_id_++;
}

void NullBackend::Tick(int id, int count) {
  for (int i = 0; i < count; ++i) {
    auto it = timers.find(id);
    if (it == timers.end()) return;
    it->second.tick();
  }
}

void NullBackend::Run() {
  if (script) script(*this);
  if (!quit && client != nullptr) client->CloseRequested();
}

NullBackend* TheNullBackend() { return current; }

std::unique_ptr<Backend> CreateBackend() {
  auto backend = std::make_unique<NullBackend>();
  current = backend.get();
  return backend;
}

void ReportFatalError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
}
