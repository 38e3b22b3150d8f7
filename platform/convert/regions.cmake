kiv_add_library(KivRegionConvert
  SOURCES src/KivRegionConvert.cpp
  PUBLIC_LIBS KivData ${OpenCV_LIBS}
  PRIVATE_LIBS TBB::tbb)
