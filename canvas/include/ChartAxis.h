#pragma once

// Axis of a line chart: 0 the horizontal X axis, 1 the vertical Y axis.
enum Axis { XAxis = 0, YAxis = 1 };
// Look of the chart's axes; no value selects anything yet.
enum AxisStyle { DefaultAxisStyle = 0 };
// Look of highlighted points; no value selects anything yet.
enum HightLightPointStyle { DefaultHightLightPointStyle = 0 };
// Orientation of a line shape on a chart.
enum Orientation { OrientationHorizontal = 1, OrientationVertical = 2 };
// Where a shape's tool tip sits: 0 centred on the shape, 1 above its
// top-left corner.
enum Edge { EdgeCentre = 0, EdgeAboveTopLeft = 1 };
