# Outside widgets of Morvane: dialogs, panels and the view-cell image window.
set(KIV_VIEWER_WIDGET_CLASSES
  CSkinnedWindow CNoticePopup CHintToast HostSampler HostWatch JournalPanel Statistics FooterStrip
  KivViewerImageWnd GeneralSetupPanel DeviceFinderPanel PropertyGridPane)
set(KIV_VIEWER_WIDGET_FILES src/DeviceLogicBridge.h src/DeviceLogicBridge.cpp)
foreach(cls ${KIV_VIEWER_WIDGET_CLASSES})
  list(APPEND KIV_VIEWER_WIDGET_FILES include/${cls}.h src/${cls}.cpp)
endforeach()
kiv_add_library(KivViewerWidgets
  SOURCES ${KIV_VIEWER_WIDGET_FILES}
  PUBLIC_LIBS Qt5::Widgets DeviceLogic KivGenApi
  PRIVATE_LIBS TBB::tbb ${OpenCV_LIBS}
  PCH <QtWidgets/QtWidgets>)
set_target_properties(KivViewerWidgets PROPERTIES AUTOMOC ON)
