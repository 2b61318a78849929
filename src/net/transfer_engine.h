// Where the page fetches of every thread run. A blocking libcurl transfer on each check
// thread costs several times the CPU of the same transfer driven from one place: each thread
// polls its own socket, and a tick that starts a few hundred checks at once has a few
// hundred threads waking for every packet. Here one thread drives all transfers through a
// libcurl multi handle; the thread that asks sleeps until its transfer has ended and is woken
// once.
#pragma once

#include <curl/curl.h>

namespace korvelin {

class TransferEngine {
 public:
  // The one engine of the process; it lives until the process ends (check threads are
  // detached and may still fetch while the program ends).
  static TransferEngine& Shared();

  // Runs the prepared transfer to its end and returns its outcome, as curl_easy_perform
  // does; the easy handle's callbacks are called on the engine's thread meanwhile. Every
  // request (each step of a redirect too) opens a connection of its own and closes it when
  // its reply has come, so no transfer is ever sent on another's connection. Where the engine cannot
  // take the transfer (no thread could be made, or the process was forked from the one that
  // made it), the transfer runs on the calling thread instead.
  CURLcode Perform(CURL* easy);

 private:
  TransferEngine() = default;
  struct State;
  State* state_ = nullptr;
};

}  // namespace korvelin
