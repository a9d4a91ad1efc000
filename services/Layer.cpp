// Keeps the services layer a library target while it is still small.
