# The preview image window and the text loader of the resample dialog.
kiv_add_library(KivImageWnd
  SOURCES include/KivImageWnd.h src/KivImageWnd.cpp
          include/KivMultiLanguage.h src/KivMultiLanguage.cpp
  PUBLIC_LIBS Qt5::Widgets KivData
  PRIVATE_LIBS ${OpenCV_LIBS})
set_target_properties(KivImageWnd PROPERTIES AUTOMOC ON)
