# A host that forks while its threads are inside library calls: one trial a
# process, each starting the host program afresh.
add_executable(fork_host ${CMAKE_CURRENT_LIST_DIR}/ForkHostProgram.cpp)
target_link_libraries(fork_host PRIVATE Kiv3DFileOperation KivFastLoggerPrivate Kiv3DData KivData KivImageOperation
                                        KivResample DeviceLogic ${CMAKE_DL_LIBS})
# A hung trial is known only after its time, four minutes.
kiv_add_gtest(test_fileio3d_fork_hosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/ForkHostTest.cpp
  LIBS Kiv3DFileOperation Kiv3DData KivData opencv_imgcodecs kiv_fileio_test_util TIMEOUT 1200)
add_dependencies(test_fileio3d_fork_hosts fork_host kiv-jxr-decode)

# A host that loads, unloads and forks: it links none of the libraries.
add_executable(fork_unload_host ${CMAKE_CURRENT_LIST_DIR}/ForkUnloadHostProgram.cpp)
target_link_libraries(fork_unload_host PRIVATE ${CMAKE_DL_LIBS})
kiv_add_gtest(test_fileio3d_fork_unload SOURCES ${CMAKE_CURRENT_LIST_DIR}/ForkUnloadTest.cpp LIBS kiv_fileio_test_util)
add_dependencies(test_fileio3d_fork_unload fork_unload_host Kiv3DFileOperation KivImageOperation KivResample DeviceLogic
                 PictureCanvas)

# A host whose thread forks while its main thread ends: it links none of
# the libraries.
add_executable(fork_exit_host ${CMAKE_CURRENT_LIST_DIR}/ForkExitHostProgram.cpp)
# Libraries of one fork handler each, that such a host loads before ours or
# after them.
foreach(n RANGE 1 40)
  add_library(kiv_test_fork_handlers_${n} SHARED ${CMAKE_CURRENT_LIST_DIR}/TrivialForkHandlers.cpp)
endforeach()
# Controls the fork-exit scripts load in place of ours, beside the outside
# libraries ours bring: one fork handler whose steps do nothing, and one
# keeping a lock across the fork.
add_library(kiv_test_control_nothing SHARED ${CMAKE_CURRENT_LIST_DIR}/TrivialForkHandlers.cpp)
add_library(kiv_test_control_mutex SHARED ${CMAKE_CURRENT_LIST_DIR}/MutexForkHandlers.cpp)
target_link_libraries(kiv_test_control_mutex PRIVATE Threads::Threads)
target_link_libraries(fork_exit_host PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
# The same host linking every library of ours, as Morvane and programs built
# against the libraries do: they load as it starts.
add_executable(fork_exit_linked_host ${CMAKE_CURRENT_LIST_DIR}/ForkExitHostProgram.cpp)
target_compile_definitions(fork_exit_linked_host PRIVATE KIV_FORK_EXIT_LINKED)
target_link_options(fork_exit_linked_host PRIVATE -Wl,--no-as-needed)
target_link_libraries(fork_exit_linked_host PRIVATE KivOs KivFastLoggerPrivate KivData Kiv3DData Kiv3DFileOperation
                                                    KivImageOperation KivResample PictureCanvas DeviceLogic
                                                    Threads::Threads ${CMAKE_DL_LIBS})
# Libraries such a host loads after ours, finalised after them: a plugin
# that joins its forking worker, one whose worker forks holding the lock it
# then takes, one whose fork handlers keep a lock it then takes, one whose
# finalisation takes seconds, and one whose finalisation waits for its
# worker to start 20 programs; and a preloaded log of the registrations of
# fork handlers.
add_library(kiv_test_joined_worker SHARED ${CMAKE_CURRENT_LIST_DIR}/JoinedWorkerPlugin.cpp)
add_library(kiv_test_locked_fork SHARED ${CMAKE_CURRENT_LIST_DIR}/JoinedWorkerPlugin.cpp)
target_compile_definitions(kiv_test_locked_fork PRIVATE KIV_WORKER_FORKS_LOCKED)
add_library(kiv_test_fork_lock_handlers SHARED ${CMAKE_CURRENT_LIST_DIR}/LockingForkHandlers.cpp)
add_library(kiv_test_slow_end SHARED ${CMAKE_CURRENT_LIST_DIR}/SlowEndPlugin.cpp)
add_library(kiv_test_queued_jobs SHARED ${CMAKE_CURRENT_LIST_DIR}/QueuedJobsPlugin.cpp)
add_library(kiv_test_fork_registration_log SHARED ${CMAKE_CURRENT_LIST_DIR}/ForkRegistrationLog.cpp)
target_link_libraries(kiv_test_fork_registration_log PRIVATE ${CMAKE_DL_LIBS})
foreach(plugin kiv_test_joined_worker kiv_test_locked_fork kiv_test_fork_lock_handlers kiv_test_queued_jobs)
  target_link_libraries(${plugin} PRIVATE Threads::Threads)
endforeach()
# A host that replays glibc's walks over its fork handlers with the steps
# of the entry above run in a place's stead; a plugin calling every library
# of ours, which it loads, and a library of a stepping fork handler it may
# load just before them.
add_executable(fork_order_host ${CMAKE_CURRENT_LIST_DIR}/ForkOrderHostProgram.cpp)
target_link_libraries(fork_order_host PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
add_library(kiv_test_fork_order_calls SHARED ${CMAKE_CURRENT_LIST_DIR}/ForkOrderCalls.cpp)
target_link_libraries(kiv_test_fork_order_calls PRIVATE KivOs KivFastLoggerPrivate KivData Kiv3DFileOperation
                                                        DeviceLogic opencv_core)
target_link_options(kiv_test_fork_order_calls PRIVATE -Wl,--no-as-needed)
# It links the outside libraries ours bring, so that their handlers stand
# beneath it and it just beneath ours.
add_library(kiv_test_stepping_fork_handler SHARED ${CMAKE_CURRENT_LIST_DIR}/SteppingForkHandler.cpp)
target_link_options(kiv_test_stepping_fork_handler PRIVATE -Wl,--no-as-needed)
target_link_libraries(kiv_test_stepping_fork_handler PRIVATE Threads::Threads opencv_imgcodecs)
# Each row loads OpenCV in every trial: on a machine loaded many times over
# a row takes minutes (a row of four forking threads over every library
# nearly ten at a load of 120 on 8 processors; the row of 300 trials over
# forty beside the others at a load of 80).
kiv_add_gtest(test_fileio3d_fork_exit SOURCES ${CMAKE_CURRENT_LIST_DIR}/ForkExitTest.cpp LIBS kiv_fileio_test_util KivOs
  TIMEOUT 4800)
add_dependencies(test_fileio3d_fork_exit fork_exit_host fork_exit_linked_host kiv_test_joined_worker
                 kiv_test_locked_fork kiv_test_fork_lock_handlers kiv_test_slow_end kiv_test_queued_jobs
                 kiv_test_fork_registration_log fork_order_host kiv_test_fork_order_calls
                 kiv_test_stepping_fork_handler KivOs KivFastLoggerPrivate KivData Kiv3DData Kiv3DFileOperation
                 KivImageOperation KivResample PictureCanvas DeviceLogic)
foreach(n RANGE 1 40)
  add_dependencies(test_fileio3d_fork_exit kiv_test_fork_handlers_${n})
endforeach()
