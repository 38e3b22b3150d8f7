# Tests of the outside widgets of Morvane.
kiv_add_gtest(test_viewer_dialogs QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer/DialogTest.cpp
  LIBS KivViewerWidgets Qt5::Test)
kiv_add_gtest(test_viewer_panels QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer/PanelTest.cpp
  LIBS KivViewerWidgets KivOs Qt5::Test)
set_target_properties(test_viewer_dialogs test_viewer_panels PROPERTIES AUTOMOC ON)
kiv_add_gtest(test_viewer_devicewidgets QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer/DeviceWidgetTest.cpp
  LIBS KivViewerWidgets Qt5::Test PkgConfig::ARAVIS)
add_dependencies(test_viewer_panels KivViewerWidgetsTranslations)
add_dependencies(test_viewer_devicewidgets KivViewerWidgetsTranslations)
kiv_add_gtest(test_viewer_paramrefusal QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer/RefusalDetailTest.cpp
  LIBS KivViewerWidgets Qt5::Test)
add_dependencies(test_viewer_paramrefusal KivViewerWidgetsTranslations)
