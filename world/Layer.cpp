// Keeps the world layer a library target while it is still small.
