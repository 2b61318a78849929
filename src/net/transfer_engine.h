// Where the page fetches of every thread run. A blocking libcurl transfer on each check
// thread costs several times the CPU of the same transfer driven from one place: each thread
// polls its own socket, and a tick that starts a few hundred checks at once has a few
// hundred threads waking for every packet. Here one thread drives all transfers through a
// libcurl multi handle, whose connections outlive their transfers as a browser's do.
#pragma once

#include <curl/curl.h>

#include <functional>

namespace korvelin {

class TransferEngine {
 public:
  // The one engine of the process; it lives until the process ends (check threads are
  // detached and may still fetch while the program ends).
  static TransferEngine& Shared();

  // Starts the prepared transfer and returns at once; `done` gets its outcome, as
  // curl_easy_perform would return it, on the engine's thread once it has ended. The easy
  // handle's callbacks are called on the engine's thread meanwhile, so they and `done` must
  // not wait for anything. `done` may start further transfers: one started there runs
  // beside all the others, as one started from any other thread does (a check's second page
  // must not hold up every other check while it loads). A connection the server keeps
  // open is kept for a later transfer to the same server with the same security settings
  // (libcurl never sends a verified request on a connection made without verification), up
  // to 256 idle connections and for at most libcurl's two minutes; this spares each check a
  // new connection, and on https a new handshake. Where the engine cannot take the
  // transfer (no thread could be made, or the process was forked from the one that made
  // it), the transfer runs on the calling thread and `done` is called there before Start
  // returns.
  void Start(CURL* easy, std::function<void(CURLcode)> done);

  // Runs the prepared transfer to its end and returns its outcome, as curl_easy_perform
  // does; the calling thread sleeps meanwhile. On the engine's own thread (from a `done`)
  // the transfer runs there, blocking every other transfer while it lasts: a `done` that
  // must not wait uses Start instead.
  CURLcode Perform(CURL* easy);

  // Runs `task` on the engine's thread before it next drives the transfers (at once, here,
  // where the engine cannot take work). For what may only be done there, such as resuming a
  // paused transfer.
  void Post(std::function<void()> task);

 private:
  TransferEngine() = default;
  struct State;
  State* state_ = nullptr;
};

}  // namespace korvelin
