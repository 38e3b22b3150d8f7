#pragma once

// Libraries are built with hidden visibility; exported classes and
// functions carry this mark.
#define KIV_EXPORT __attribute__((visibility("default")))

#ifndef KIVNS
#define KIVNS KIVNS
#endif
