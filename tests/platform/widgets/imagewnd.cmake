kiv_add_gtest(KivImageWndTest
  SOURCES imagewnd/KivImageWndTest.cpp imagewnd/KivMultiLanguageTest.cpp
  LIBS KivImageWnd KivData Qt5::Test ${OpenCV_LIBS}
  QT)
