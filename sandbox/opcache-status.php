<?php
// What opcache says of its JIT in this PHP, as the sandbox's nginx mode runs it: one line of JSON, the
// "jit" part of opcache_get_status() (on, buffer_size, ...), or {"opcache":false} without opcache.
header('Content-Type: text/plain; charset=utf-8');
$status = function_exists('opcache_get_status') ? opcache_get_status(false) : false;
echo json_encode($status === false ? ['opcache' => false] : ($status['jit'] ?? ['jit' => false])), "\n";
