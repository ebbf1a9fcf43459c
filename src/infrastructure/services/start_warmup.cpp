#include "infrastructure/services/start_warmup.h"

#include <mutex>
#include <thread>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace start_warmup {

namespace {

#ifdef __linux__
// The few entry points of libsecret and GLib used here, looked up at run time: the keychain
// library loads libsecret the same way, so the program does not link it.
using GetServiceSync = void* (*)(int flags, void* cancellable, void** error);
using NewCancellable = void* (*)();
using Cancel = void (*)(void* cancellable);
using Unref = void (*)(void* object);
using FreeError = void (*)(void* error);
// No encrypted session: the keychain library opens its own for its first read, so one opened
// here would only cost a key exchange.
constexpr int kNoFlags = 0;  // SECRET_SERVICE_NONE

struct Warmup {
  std::thread thread;
  std::mutex mutex;
  bool finishing = false;
  void* cancellable = nullptr;  // set by the helper once the library is loaded
  Cancel cancel = nullptr;
  Unref unref = nullptr;
};

Warmup& warmup() {
  static Warmup w;
  return w;
}

void openKeyringSession(Warmup& w) {
  // Loading the library (and GIO with it) and connecting to the session bus are what is saved.
  void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!library) return;
  auto getService = reinterpret_cast<GetServiceSync>(dlsym(library, "secret_service_get_sync"));
  auto newCancellable = reinterpret_cast<NewCancellable>(dlsym(library, "g_cancellable_new"));
  auto freeError = reinterpret_cast<FreeError>(dlsym(library, "g_error_free"));
  auto cancel = reinterpret_cast<Cancel>(dlsym(library, "g_cancellable_cancel"));
  auto unref = reinterpret_cast<Unref>(dlsym(library, "g_object_unref"));
  if (!getService || !newCancellable || !freeError || !cancel || !unref) return;
  void* cancellable = nullptr;
  {
    std::lock_guard lock(w.mutex);
    if (w.finishing) return;
    cancellable = w.cancellable = newCancellable();
    w.cancel = cancel;
    w.unref = unref;
  }
  void* error = nullptr;
  // The library keeps the service object and its bus connection for every later call.
  getService(kNoFlags, cancellable, &error);
  if (error) freeError(error);
}
#endif

}  // namespace

void start() {
#ifdef __linux__
  Warmup& w = warmup();
  if (w.thread.joinable()) return;
  w.thread = std::thread([&w] {
    // Fontconfig is linked with the toolkit and may be initialised from any thread.
    using FcInit = int (*)();
    if (auto fcInit = reinterpret_cast<FcInit>(dlsym(RTLD_DEFAULT, "FcInit"))) fcInit();
    openKeyringSession(w);
  });
#endif
}

void finish() {
#ifdef __linux__
  Warmup& w = warmup();
  if (!w.thread.joinable()) return;
  {
    std::lock_guard lock(w.mutex);
    w.finishing = true;
    if (w.cancellable) w.cancel(w.cancellable);
  }
  w.thread.join();
  if (w.cancellable) w.unref(w.cancellable);
  w.cancellable = nullptr;
#endif
}

}  // namespace start_warmup
