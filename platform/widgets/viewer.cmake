# Outside widgets of Morvane: dialogs and panels. The view-cell image window
# draws through the image window library, so it lives above it, in
# viewerimagewnd/ at the top.
set(KIV_VIEWER_WIDGET_CLASSES
  CSkinnedWindow CNoticePopup CHintToast HostSampler HostWatch JournalPanel Statistics FooterStrip
  GeneralSetupPanel DeviceFinderPanel PropertyGridPane)
set(KIV_VIEWER_WIDGET_FILES include/DeviceLogicBridge.h src/DeviceLogicBridge.cpp)
foreach(cls ${KIV_VIEWER_WIDGET_CLASSES})
  list(APPEND KIV_VIEWER_WIDGET_FILES include/${cls}.h src/${cls}.cpp)
endforeach()
kiv_add_library(KivViewerWidgets
  SOURCES ${KIV_VIEWER_WIDGET_FILES}
  PUBLIC_LIBS Qt5::Widgets DeviceLogic KivGenApi
  PRIVATE_LIBS KivFastLoggerPrivate TBB::tbb ${OpenCV_LIBS}
  PCH <QtWidgets/QtWidgets>)
set_target_properties(KivViewerWidgets PROPERTIES AUTOMOC ON)

# Chinese texts of these widgets, "KivViewerWidgets_zh.qm" beside the programs.
set(KIV_VIEWER_WIDGET_TS ${CMAKE_CURRENT_SOURCE_DIR}/translations/KivViewerWidgets_zh.ts)
set_source_files_properties(${KIV_VIEWER_WIDGET_TS} PROPERTIES OUTPUT_LOCATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
qt5_add_translation(KIV_VIEWER_WIDGET_QM ${KIV_VIEWER_WIDGET_TS})
add_custom_target(KivViewerWidgetsTranslations DEPENDS ${KIV_VIEWER_WIDGET_QM})
