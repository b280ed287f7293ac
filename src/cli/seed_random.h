#pragma once

// Seeds random() from the monotonic clock; ends the process when the clock
// cannot be read.
void seed_random();
