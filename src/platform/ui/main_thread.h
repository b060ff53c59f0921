#pragma once
// Main-thread steps: a background thread hands a block to the main thread and
// waits until it has run there; an exception thrown by the block is rethrown
// in the waiting thread. On the main thread the block simply runs.
//
// The main thread serves steps from its event loop. Code on the main thread
// that waits for a background thread must call serveMainThreadSteps() while
// it waits (a thread waiting on the main thread would otherwise never end).

#include <functional>

namespace pelmar
{

void runOnMainThread(const std::function<void()>& block);

// Runs every step handed over so far; main thread only. Returns how many ran.
int serveMainThreadSteps();

bool isMainThread();

} // namespace pelmar
