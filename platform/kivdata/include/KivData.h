#pragma once

// Every value type of the in-house data library.
#include "IKivROIPara.h"
#include "KivColorRGBA.h"
#include "KivContour.h"
#include "KivContourArray.h"
#include "KivFont.h"
#include "KivImage.h"
#include "KivImageArray.h"
#include "KivOverlay.h"
#include "KivOverlayPath.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivROI.h"
#include "KivRegion.h"
#include "KivRegionArray.h"
#include "KivVar.h"
#include "KivVarArray.h"
