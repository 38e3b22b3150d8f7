#pragma once

// The one version text of Morvane: the About box shows it and crash reports
// are named after it.
inline constexpr char kMorvaneVersion[] = "3.2.0.0";
