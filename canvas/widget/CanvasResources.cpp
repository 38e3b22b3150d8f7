/*
 * Calls Qt's resource macro at global scope, since it fails inside a namespace.
 */
#include "CanvasResources.h"

#include <QtGlobal>

void initCanvasResources() { Q_INIT_RESOURCE(PictureCanvas); }
