# The named signal bus: the sender and the reader, each with the bus's shared
# argument readers.
orvane_add_plugin(linksend~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/linksend.cpp
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_bus.cpp)
orvane_add_plugin(linkrecv SOURCE ${CMAKE_CURRENT_LIST_DIR}/linkrecv.cpp
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_bus.cpp)
