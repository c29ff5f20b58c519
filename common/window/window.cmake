# The window component's interface and its threads are part of bz_common,
# kept in a folder of their own: window.h is the map (its opening comment
# tells which thread does what); operation_sequence runs the operations one
# after another away from the UI thread, dispatch_queue hands functions back
# to it, text_turns gives posted texts their turns on the sequence,
# stop_flag tells them all that the window has gone, and value_statement is
# a statement whose text a backend may hand over apart; call_failure is
# why a call failed, told to the page beside its statements.
target_sources(bz_common PRIVATE
  window/call_failure.cpp
  window/dispatch_queue.cpp
  window/operation_sequence.cpp
  window/posted_order.cpp
  window/stop_flag.cpp
  window/text_turns.cpp
  window/value_statement.cpp
  window/window.cpp)
