#pragma once
// Two things the first window waits for are prepared on a helper thread while the toolkit
// starts: the font configuration (parsed on first use, 20-30 ms) and the keyring's client
// library with its bus connection (loaded on the first keyring read, 30-60 ms). Both libraries
// keep what was prepared for every later caller. No secret is read.

namespace start_warmup {

// At the top of main. Skips what is missing on this system.
void start();
// Before exit: cancels what is still waiting and joins the helper thread.
void finish();

}  // namespace start_warmup
