# Outside widgets of Morvane: dialogs, panels and the view-cell image window.
set(KIV_VIEWER_WIDGET_CLASSES
  CSkinnedWindow CNoticePopup CHintToast HostSampler HostWatch)
set(KIV_VIEWER_WIDGET_FILES)
foreach(cls ${KIV_VIEWER_WIDGET_CLASSES})
  list(APPEND KIV_VIEWER_WIDGET_FILES include/${cls}.h src/${cls}.cpp)
endforeach()
kiv_add_library(KivViewerWidgets
  SOURCES ${KIV_VIEWER_WIDGET_FILES}
  PUBLIC_LIBS Qt5::Widgets
  PCH <QtWidgets/QtWidgets>)
set_target_properties(KivViewerWidgets PROPERTIES AUTOMOC ON)
