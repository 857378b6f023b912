<?php
// Router for PHP's built-in web server. Without it `php -S` serves a .php3
// file as plain text, which would hand out the gateway's source. Only the
// gateway's own path is run; everything else is answered 404, never served.
$path = parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH);
$gateway = $_SERVER['DOCUMENT_ROOT'] . '/database/query.php3';
if ($path === '/database/query.php3' && is_file($gateway)) {
    chdir(dirname($gateway));
    require $gateway;
    return true;
}
http_response_code(404);
header('Content-Type: text/plain; charset=utf-8');
echo "Not found\n";
return true;
