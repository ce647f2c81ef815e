<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CommonAuth</name>
    <message>
        <source>error.auth.networkError</source>
        <translation>Could not reach the sign-in service. Check your internet connection and try again.</translation>
    </message>
    <message>
        <source>error.auth.serverError</source>
        <translation>The sign-in service had a problem. Please try again in a moment.</translation>
    </message>
    <message>
        <source>error.auth.deviceBlocked</source>
        <translation>This device cannot use the service. Please contact support.</translation>
    </message>
    <message>
        <source>error.auth.timeout</source>
        <translation>Signing in took too long. Please try again.</translation>
    </message>
    <message>
        <source>error.auth.tokenExpired</source>
        <translation>Your session has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>error.auth.notLoggedIn</source>
        <translation>Please sign in to continue.</translation>
    </message>
    <message>
        <source>error.account.invalidCode</source>
        <translation>That code is not correct. Check it and try again.</translation>
    </message>
    <message>
        <source>error.account.codeExpired</source>
        <translation>That code has expired. Request a new one.</translation>
    </message>
    <message>
        <source>error.account.codeSendFailed</source>
        <translation>The code could not be sent. Please try again.</translation>
    </message>
    <message>
        <source>error.account.tooManyAttempts %lld</source>
        <translation>Too many attempts. Try again in %lld seconds.</translation>
    </message>
    <message>
        <source>error.account.tooManyAttempts 0</source>
        <translation>Too many attempts. Please wait a moment and try again.</translation>
    </message>
    <message>
        <source>error.account.serverError</source>
        <translation>The account service had a problem. Please try again in a moment.</translation>
    </message>
    <message>
        <source>error.account.networkError</source>
        <translation>Could not reach the account service. Check your internet connection and try again.</translation>
    </message>
    <message>
        <source>error.account.notConfigured</source>
        <translation>The account service is not set up in this build.</translation>
    </message>
    <message>
        <source>error.account.invalidEmail</source>
        <translation>Enter a valid e-mail address.</translation>
    </message>
    <message>
        <source>Your sign-in could not be updated right now.</source>
        <translation>Your sign-in could not be updated right now.</translation>
    </message>
    <message>
        <source>error.feedback.serverError</source>
        <translation>Your feedback could not be sent. Please try again later.</translation>
    </message>
    <message>
        <source>error.feedback.networkError</source>
        <translation>Could not send your feedback. Check your internet connection and try again.</translation>
    </message>
    <message>
        <source>error.feedback.unauthorized</source>
        <translation>Your session has expired. Sign in again to send feedback.</translation>
    </message>
    <message>
        <source>error.feedback.forbidden</source>
        <translation>Sending feedback needs a registered account. You can write to us by e-mail instead.</translation>
    </message>
</context>
</TS>
