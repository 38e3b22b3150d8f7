#pragma once

// Registers the compiled-in icons of the image window. They live in a
// static library, so nothing would pull them in otherwise; repeated calls
// are harmless.
void initCanvasResources();
