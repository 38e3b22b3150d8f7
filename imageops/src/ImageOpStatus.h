#pragma once

// Status codes of the image operations.
namespace kivops {

constexpr long kOk = 0;
constexpr long kEmptyImage = 11000001;
constexpr long kBadRegionKind = 11000002;
constexpr long kSingleChannelOnly = 11000005;
constexpr long kBadChannels = 11000006;
constexpr long kEmptyArray = 11000007;
constexpr long kBadDepth = 11000009;
constexpr long kDepthMismatch = 11000016;
constexpr long kChannelMismatch = 11000018;
constexpr long kWidthMismatch = 11000030;
constexpr long kHeightMismatch = 11000031;

// 112000NN: the NN-th numeric argument is out of range.
constexpr long kArgument1 = 11200001;
constexpr long kArgument2 = 11200002;
constexpr long kArgument3 = 11200003;
constexpr long kArgument4 = 11200004;
constexpr long kArgument5 = 11200005;

// An exception caught at the boundary of an operation without a code of its own.
constexpr long kInternalFailure = 20201000;
constexpr long kAverageSize = 20201004;
constexpr long kAverageChannels = 20201005;
constexpr long kAverageDepth = 20201006;
constexpr long kCreateConstFailure = 20201100;
constexpr long kBitwiseCombineFailure = 20201106;
constexpr long kBitwiseRotateFailure = 20201107;

} // namespace kivops
