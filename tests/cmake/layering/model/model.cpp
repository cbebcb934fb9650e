int ModelValue() { return 1; }
