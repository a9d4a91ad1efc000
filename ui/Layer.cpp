// Keeps the ui layer a library target while it is still small.
