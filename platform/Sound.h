#pragma once

// Starts playing the wave resource of that name and returns at once. A sound that cannot be
// played is silence.
void PlayWaveResource(const char* name);
