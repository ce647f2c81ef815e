<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>CommonAuth</name>
    <message>
        <source>error.auth.networkError</source>
        <translation>로그인 서비스에 연결할 수 없습니다. 인터넷 연결을 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.auth.serverError</source>
        <translation>로그인 서비스에 문제가 발생했습니다. 잠시 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.auth.deviceBlocked</source>
        <translation>이 기기에서는 서비스를 사용할 수 없습니다. 고객 지원에 문의하세요.</translation>
    </message>
    <message>
        <source>error.auth.timeout</source>
        <translation>로그인 시간이 너무 오래 걸렸습니다. 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.auth.tokenExpired</source>
        <translation>세션이 만료되었습니다. 다시 로그인하세요.</translation>
    </message>
    <message>
        <source>error.auth.notLoggedIn</source>
        <translation>계속하려면 로그인하세요.</translation>
    </message>
    <message>
        <source>error.account.invalidCode</source>
        <translation>코드가 올바르지 않습니다. 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.account.codeExpired</source>
        <translation>코드가 만료되었습니다. 새 코드를 요청하세요.</translation>
    </message>
    <message>
        <source>error.account.codeSendFailed</source>
        <translation>코드를 보내지 못했습니다. 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.account.tooManyAttempts %lld</source>
        <translation>시도 횟수가 너무 많습니다. %lld초 후에 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.account.tooManyAttempts 0</source>
        <translation>시도 횟수가 너무 많습니다. 잠시 기다린 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.account.serverError</source>
        <translation>계정 서비스에 문제가 발생했습니다. 잠시 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.account.networkError</source>
        <translation>계정 서비스에 연결할 수 없습니다. 인터넷 연결을 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.account.notConfigured</source>
        <translation>이 빌드에는 계정 서비스가 설정되어 있지 않습니다.</translation>
    </message>
    <message>
        <source>error.account.invalidEmail</source>
        <translation>올바른 이메일 주소를 입력하세요.</translation>
    </message>
    <message>
        <source>Your sign-in could not be updated right now.</source>
        <translation>지금은 로그인 정보를 업데이트할 수 없습니다.</translation>
    </message>
    <message>
        <source>error.feedback.serverError</source>
        <translation>피드백을 보내지 못했습니다. 잠시 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.feedback.networkError</source>
        <translation>피드백을 보내지 못했습니다. 인터넷 연결을 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>error.feedback.unauthorized</source>
        <translation>세션이 만료되었습니다. 피드백을 보내려면 다시 로그인하세요.</translation>
    </message>
    <message>
        <source>error.feedback.forbidden</source>
        <translation>피드백을 보내려면 등록된 계정이 필요합니다. 대신 이메일로 문의하실 수 있습니다.</translation>
    </message>
</context>
</TS>
