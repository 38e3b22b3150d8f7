#pragma once

// Status codes of the image operations.
namespace kivops {

constexpr long kOk = 0;

// 110000xx: rejected inputs.
constexpr long kEmptyImage = 11000001;
constexpr long kBadRegionKind = 11000002;
constexpr long kSingleChannelOnly = 11000005;
constexpr long kBadChannels = 11000006;
constexpr long kEmptyArray = 11000007;
constexpr long kBadDepth = 11000009;
constexpr long kBadPointCount = 11000010; // wrong number of points, or points that span no area
constexpr long kArrayRefused = 11000012;  // an image array that does not fill the tile grid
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
constexpr long kArgument6 = 11200006;

// 202010xx: internal failures and caught exceptions.
// An exception caught at the boundary of an operation without a code of its own.
constexpr long kInternalFailure = 20201000;
constexpr long kNothingPasted = 20201002; // no tile of the offset grid reached the output
constexpr long kNoContour = 20201003;
constexpr long kAverageSize = 20201004;
constexpr long kAverageChannels = 20201005;
constexpr long kAverageDepth = 20201006;
constexpr long kCreateConstFailure = 20201100;
constexpr long kSetPixelFailure = 20201101;
constexpr long kGetPixelFailure = 20201102;
constexpr long kAddBorderFailure = 20201103;
constexpr long kImageConvertFailure = 20201104;
constexpr long kMosaicFailure = 20201105;
constexpr long kBitwiseCombineFailure = 20201106;
constexpr long kBitwiseRotateFailure = 20201107;

// Most contours the hole filling handles.
constexpr int kMaxFillContours = 10000;

} // namespace kivops
