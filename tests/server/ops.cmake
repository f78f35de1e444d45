# The server behind Debian's nginx and Caddy with TLS, and on an address of a network
# namespace that the test makes (root only; skipped otherwise). Included from this
# folder's CMakeLists.txt once corvane-server is a target.
add_test(NAME server_proxy
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/proxy_test.py $<TARGET_FILE:corvane-server>)
add_test(NAME server_netns
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/netns_test.py $<TARGET_FILE:corvane-server>)
set_tests_properties(server_proxy server_netns PROPERTIES TIMEOUT 300)
set_tests_properties(server_netns PROPERTIES SKIP_RETURN_CODE 77)
