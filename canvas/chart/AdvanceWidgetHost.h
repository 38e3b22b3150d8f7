#pragma once

class AdvanceWidgetController;
namespace KIVNS {
class KivRangeImage;
}

// What a scene offers the advanced overlay widgets of its window: it takes
// the controller that gets the first say on its mouse events, and tells
// whether it shows a range image. The image window's scene implements it.
class AdvanceWidgetHost {
public:
    virtual ~AdvanceWidgetHost() = default;
    virtual void setAdvanceWidgetController(AdvanceWidgetController* controller) = 0;
    virtual void clearAdvanceWidgetController() = 0;
    virtual bool isRangeImageMode() = 0;
    // The scene's own range image.
    virtual KIVNS::KivRangeImage* getRangeImage() = 0;
};
