// Keeps the library non-empty until its folders hold sources.
