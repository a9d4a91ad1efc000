// Keeps the shop layer a library target while it is still small.
