// Taking the test server away under the program, and bringing it back.
#pragma once

namespace testing_support {

// Stops the server at once, as a crash would: no checkpoint, every
// connection cut. Waits until it is down.
void stopServerImmediately();

// Starts it again on the same port; waits until it accepts connections.
void startServer();

// Waits until a statement of the program (login zekt4521) waits for a lock
// held by someone else; false when none did within the time.
bool waitUntilProgramWaitsForALock(double seconds = 10.0);

}  // namespace testing_support
