// App layer.
